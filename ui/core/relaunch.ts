import { invokeCommand } from './commands';

export async function relaunch(): Promise<void> {
  await invokeCommand<unknown>('plugin:process|restart', {});
}
