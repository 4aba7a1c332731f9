import { isMacPlatform } from '../shell/platform';

/** What the page shows before the first run and after it is emptied. */
export function SearchTips() {
  return (
    <section className="card tips">
      <h3>Tips</h3>
      <ul className="muted">
        <li>
          Type part of a name: <em>invoice</em> finds “Invoice-2026-03.pdf”.
        </li>
        <li>Results update as you type. Pick a type and a time with an empty box to browse what changed.</li>
        <li>
          Press <kbd>{isMacPlatform() ? '⌘⇧Space' : 'Ctrl+Shift+Space'}</kbd> anywhere to search without opening this
          window.
        </li>
        <li>Press Enter on a result to open it, or Space for details.</li>
        <li>
          Describe it in your own words. <strong>Pindor AI</strong> turns that into the right filters.
        </li>
      </ul>
    </section>
  );
}
