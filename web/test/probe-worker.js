// For the browser test only, never part of the page: a worker that asks
// for the address it is sent and answers whether that was reached. Started
// the page's way (worker-start.js), it must find the request blocked.
self.onmessage = async ({ data: target }) => {
  try {
    await fetch(target);
    self.postMessage('reached');
  } catch {
    self.postMessage('blocked');
  }
};
