// After a change has gone through, the index context is read again. That
// read can fail on its own; the change stands all the same, so its failure
// is only logged and never reported as the change's.
export function refreshAfterChange(refresh: () => Promise<void>): void {
  refresh().catch((failure: unknown) => {
    console.warn('Could not read the index again after a change', failure);
  });
}
