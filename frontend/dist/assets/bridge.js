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

function handler() {
  const handlers = window.webkit && window.webkit.messageHandlers;
  return handlers && handlers.vantrel;
}

export async function call(method, ...args) {
  const target = handler();
  if (!target) throw new RuntimeError('no application bridge');
  let reply;
  try {
    reply = await target.postMessage({ method, args });
  } catch (err) {
    throw new RuntimeError(err instanceof Error ? err.message : String(err));
  }
  return JSON.parse(reply);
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
