// The error the bridge rejects a call with (assets/bridge.js needs a window, so node tests make
// their own of the same shape).
export class RuntimeError extends Error {
  constructor(message) {
    super(message);
    this.name = 'RuntimeError';
  }
}
