// The page's globals, written in script over the natives in `kv`. Answers
// the maker of page interfaces. Arguments are flattened here, where a
// throwing getter is the page's own error, into tags and primitives.
#pragma once

// The outer function gets the table of natives and the document's URL. flat() writes a tag, then
// the payload: the argument {a: 1} becomes 6, 1, 'a', 3, 1, and call() gets an argument count of
// 1. The tags must match the cases in ReadFlatValue. Numbers that do not survive v | 0 go as
// doubles: 0.5, 2147483648 and negative zero. Arrays go as objects keyed by index. Objects at
// depth 32, or met once out holds more than 100000 elements, are written as undefined, which also
// ends a cycle. Method names are not checked: the proxy answers any string key, and symbols get
// undefined.
constexpr char kKvPageScriptBootstrap[] = R"JS(
(function (kv, url) {
  var g = new Function('return this')();
  g.window = g; g.self = g; g.top = g; g.parent = g;
  g.alert = function (m) { kv.alert(m === undefined ? '' : String(m)); };
  g.confirm = function (m) { return kv.confirm(m === undefined ? '' : String(m)); };
  g.open = function (u) { kv.navigate(String(u), true); return null; };
  var loc = {
    get href() { return url; },
    set href(u) { kv.navigate(String(u), false); },
    assign: function (u) { kv.navigate(String(u), false); },
    replace: function (u) { kv.navigate(String(u), false); },
    reload: function () { kv.navigate(url, false); },
    toString: function () { return url; }
  };
  Object.defineProperty(g, 'location', {
    get: function () { return loc; },
    set: function (u) { kv.navigate(String(u), false); }
  });
  g.history = {
    back: function () { kv.history(-1); },
    forward: function () { kv.history(1); },
    go: function (n) { kv.history(n | 0); }
  };
  var root = {};
  Object.defineProperty(root, 'outerHTML', { get: function () { return kv.outerHTML(); } });
  g.document = { URL: url, documentElement: root, body: { style: { overflowX: '', overflowY: '' } } };
  Object.defineProperty(g.document, 'location', { get: function () { return loc; } });
  function flat(v, out, depth) {
    if (v === undefined) out[out.length] = 0;
    else if (v === null) out[out.length] = 1;
    else if (typeof v === 'boolean') { out[out.length] = 2; out[out.length] = v; }
    else if (typeof v === 'number') {
      var whole = v === (v | 0) && !(v === 0 && 1 / v < 0);
      out[out.length] = whole ? 3 : 4; out[out.length] = v;
    }
    else if (typeof v === 'string') { out[out.length] = 5; out[out.length] = v; }
    else if (depth >= 32 || out.length > 100000) out[out.length] = 0;
    else {
      var keys = Object.keys(v);
      out[out.length] = 6; out[out.length] = keys.length;
      for (var i = 0; i < keys.length; i++) { out[out.length] = keys[i]; flat(v[keys[i]], out, depth + 1); }
    }
  }
  return function (name) {
    return new Proxy({}, {
      get: function (target, method) {
        if (typeof method !== 'string') return undefined;
        return function () {
          var out = [];
          for (var i = 0; i < arguments.length; i++) flat(arguments[i], out, 0);
          kv.call(name, method, out, arguments.length);
        };
      }
    });
  };
})
)JS";
