// The event part of the shell bindings, loaded on the first subscription.
import { bridgeListen, type ShellEvent } from './bridge';

export function listen(event: string, handler: (event: ShellEvent) => void): Promise<() => void> {
  return bridgeListen(event, handler);
}
