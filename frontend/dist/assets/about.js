// The about page: the version once the program tells it, the website link, the close button
// that hides the window, and the title bar that moves it.
import { call } from './bridge.js';
import './titlebar.js';

const version = document.getElementById('version');
const website = document.getElementById('website');
const close = document.getElementById('close');

call('GetVersion').then(
  (text) => {
    version.textContent = String(text);
  },
  (err) => console.error(err),
);

// The link opens the website in the default browser through the program; a failure is ignored.
website.addEventListener('click', (event) => {
  event.preventDefault();
  call('OpenWebsite').catch(() => {});
});
// Space works on the link as on the button (Enter already does).
website.addEventListener('keydown', (event) => {
  if (event.key === ' ') {
    event.preventDefault();
    website.click();
  }
});

close.addEventListener('click', () => {
  call('HideWindow').catch((err) => console.error(err));
});
