// The H5 cashier's page bridge: page calls become "ambrepayjsbridge://" URLs
// that the cashier's web controller intercepts; native code calls back into
// the page through callListener.
(function () {
  if (window.AmbrepayJSBridge) return;
  var listeners = {};
  function send(command, query) {
    var frame = document.createElement('iframe');
    frame.style.display = 'none';
    frame.src = 'ambrepayjsbridge://' + command + (query ? '?' + query : '');
    document.documentElement.appendChild(frame);
    setTimeout(function () { frame.parentNode && frame.parentNode.removeChild(frame); }, 0);
  }
  function pairs(params) {
    var out = [];
    for (var k in params) if (Object.prototype.hasOwnProperty.call(params, k))
      out.push(encodeURIComponent(k) + '=' + encodeURIComponent(String(params[k])));
    return out.join('&');
  }
  var nextId = 1;
  window.AmbrepayJSBridge = {
    call: function (command, params) { send(command, pairs(params || {})); },
    callNative: function (func, data) {
      send('callNativeFunc', 'func=' + encodeURIComponent(func) + '&cbId=' + (nextId++) +
           '&data=' + encodeURIComponent(JSON.stringify(data || {})));
    },
    addListener: function (name, fn) { listeners[name] = fn; },
    hasListener: function (name) { return typeof listeners[name] === 'function'; },
    callListener: function (name, data) {
      return typeof listeners[name] === 'function' ? listeners[name](data) : undefined;
    }
  };
  window.ambrepayjsbridgeH5BackAction = function () {
    return window.AmbrepayJSBridge.hasListener('back') ? String(window.AmbrepayJSBridge.callListener('back')) : 'false';
  };
  var ready = document.createEvent('Events');
  ready.initEvent('AmbrepayJSBridgeReady', false, false);
  document.dispatchEvent(ready);
})();
