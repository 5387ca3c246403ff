import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles.css';
import { FirstScreen } from './FirstScreen';

// Minimal entry: mounts the first screen. The full boot sequence replaces this module.
const container = document.getElementById('root');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <FirstScreen />
    </StrictMode>,
  );
}
