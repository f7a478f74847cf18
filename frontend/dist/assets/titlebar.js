// The windows have no frame: a page's title bar (class "titlebar") moves its window. A press of
// the primary button on the bar, but not on one of its controls, has the program hand the window
// to the window manager, which moves it with the pointer until the button is released.
// Importing this module is all a page does.
import { call } from './bridge.js';

// What is pressed as a control, not as the bar.
const CONTROLS = 'button, a, input, select, textarea, label, [role="button"]';

function isDragHandle(target) {
  return (
    target instanceof Element &&
    target.closest('.titlebar') !== null &&
    target.closest(CONTROLS) === null
  );
}

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || !isDragHandle(event.target)) return;
  // The window manager takes the pointer from here on: the page would not see the release, so
  // it starts nothing (no selection, no focus change) from this press.
  event.preventDefault();
  call('BeginWindowDrag').catch(() => {});
});
