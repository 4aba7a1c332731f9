import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { KitProvider } from './kit';

// The screens mount inside the kit provider once they exist; until then the
// page only applies the stored appearance.
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <KitProvider theme="cobalt" />
  </StrictMode>,
);
