'use strict';
// The CommonJS entry: the ES module's repair(), loaded when first called.

exports.repair = (input, options) =>
  import('./index.js').then((surfmend) => surfmend.repair(input, options));
