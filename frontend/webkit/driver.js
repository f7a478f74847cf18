// Lets a test program run script in a page it drives: the event "test:run" carries
// {id, code}; the code runs as the body of an async function and its result comes back as the
// report "run:<id>" — {"value": <JSON of the result>} or {"error": "<text>"}.
import { call, on } from './assets/bridge.js';

const AsyncFunction = (async () => {}).constructor;

on('test:run', async ({ id, code }) => {
  let outcome;
  try {
    outcome = { value: (await new AsyncFunction(code)()) ?? null };
  } catch (err) {
    outcome = { error: String(err && err.stack ? `${err}\n${err.stack}` : err) };
  }
  await call('Report', `run:${id}`, JSON.stringify(outcome));
});
