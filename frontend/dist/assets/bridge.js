// The pages' link to the program: call(method, ...args) runs a method of the application
// service and resolves with its JSON result; on(event, fn) receives the program's events.
// A failed call rejects with a RuntimeError whose message is the service's text, so its text
// form is "RuntimeError: <message>".

export class RuntimeError extends Error {
  constructor(message) {
    super(message);
    this.name = 'RuntimeError';
  }
}

const listeners = new Map();

// The program's relay answers each call with the event 'vantrel:reply'; calls wait here by id.
const waiting = new Map();
let lastId = 0;

window.addEventListener('vantrel:reply', (event) => {
  let reply;
  try {
    reply = JSON.parse(event.detail);
  } catch {
    return;
  }
  const settle = waiting.get(reply && reply.id);
  if (!settle) return;
  waiting.delete(reply.id);
  settle(reply);
});

export async function call(method, ...args) {
  const id = ++lastId;
  const answered = new Promise((resolve) => waiting.set(id, resolve));
  const request = new CustomEvent('vantrel:call', {
    detail: JSON.stringify({ id, method, args }),
    cancelable: true,
  });
  // The relay cancels the event when it takes the call.
  if (window.dispatchEvent(request)) {
    waiting.delete(id);
    throw new RuntimeError('no application bridge');
  }
  const reply = await answered;
  if (!reply.ok) throw new RuntimeError(String(reply.text));
  return JSON.parse(reply.text);
}

export function on(event, fn) {
  if (!listeners.has(event)) listeners.set(event, new Set());
  listeners.get(event).add(fn);
  return () => listeners.get(event).delete(fn);
}

// The program delivers its events by calling this function in every loaded page.
window.__vantrelEmit = (event, data) => {
  for (const fn of listeners.get(event) || []) {
    try {
      fn(data);
    } catch (err) {
      console.error(err);
    }
  }
};
