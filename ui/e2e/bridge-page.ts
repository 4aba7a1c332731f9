// A self-checking page for the desktop window's end-to-end test: it uses the
// interface's own command bridge and reports what the window shell answered.
// The report is JSON, written to #report and, once complete, to the title
// as "PINDOR-BRIDGE-REPORT " followed by the JSON (see ui/README.md).
import packageInfo from '../package.json';
import {
  addScanRoot,
  appVersion,
  errorText,
  invokeCommand,
  isDesktop,
  isQuickWindow,
  listenToIndexEvents,
  listScanRoots,
  windowLabel,
} from '../core';

interface Report {
  done: boolean;
  desktop: boolean;
  label: string | null;
  quick: boolean;
  roots: string[] | null;
  rootsError: string | null;
  rootsAfterAdd: string[] | null;
  addError: string | null;
  statusEvents: number;
  indexUpdated: boolean;
  listenError: string | null;
  refusal: string | null;
  refusedCommand: string;
  version: string | null;
  packageVersion: string;
}

const params = new URLSearchParams(location.search);
const waitMs = Number(params.get('wait') ?? 15_000);
const refusedCommand = params.get('refuse') ?? 'plugin:shell|execute';

const report: Report = {
  done: false,
  desktop: isDesktop(),
  label: windowLabel(),
  quick: isQuickWindow(),
  roots: null,
  rootsError: null,
  rootsAfterAdd: null,
  addError: null,
  statusEvents: 0,
  indexUpdated: false,
  listenError: null,
  refusal: null,
  refusedCommand,
  version: null,
  packageVersion: packageInfo.version,
};

function publish(): void {
  const json = JSON.stringify(report);
  document.getElementById('report')!.textContent = json;
  document.title = report.done ? `PINDOR-BRIDGE-REPORT ${json}` : 'PINDOR-BRIDGE-RUNNING';
}

async function run(): Promise<void> {
  let updated!: () => void;
  const firstUpdate = new Promise<void>((resolve) => (updated = resolve));
  let stop = () => {};
  try {
    stop = await listenToIndexEvents({
      status: () => {
        report.statusEvents += 1;
        publish();
      },
      updated: () => {
        report.indexUpdated = true;
        publish();
        updated();
      },
    });
  } catch (failure) {
    report.listenError = errorText(failure);
  }

  try {
    report.roots = (await listScanRoots()).map((root) => root.path);
  } catch (failure) {
    report.rootsError = errorText(failure);
  }

  // Adding a folder requests an index pass, whose end sends "index-updated".
  const folder = params.get('add');
  if (folder) {
    try {
      report.rootsAfterAdd = (await addScanRoot(folder)).map((root) => root.path);
    } catch (failure) {
      report.addError = errorText(failure);
    }
  }

  try {
    report.version = await appVersion();
  } catch {
    report.version = null;
  }

  try {
    await invokeCommand(refusedCommand, {});
  } catch (failure) {
    report.refusal = errorText(failure);
  }
  publish();

  await Promise.race([firstUpdate, new Promise((resolve) => setTimeout(resolve, waitMs))]);
  stop();
  report.done = true;
  publish();
}

publish();
void run();
