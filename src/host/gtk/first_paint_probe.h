#pragma once

namespace vornex {

// The page script that reports the first contentful paint (after the load as a fallback) to
// the message handler "vornexProbe". The start-up benchmark's bare page uses the same one.
inline constexpr const char* first_paint_probe = R"js(
(function () {
  var sent = false;
  function report() {
    if (sent) return;
    sent = true;
    window.webkit.messageHandlers.vornexProbe.postMessage("paint");
  }
  if (window.PerformanceObserver && PerformanceObserver.supportedEntryTypes &&
      PerformanceObserver.supportedEntryTypes.indexOf("paint") >= 0) {
    new PerformanceObserver(function (list) {
      if (list.getEntries().some(function (e) { return e.name === "first-contentful-paint"; })) report();
    }).observe({ type: "paint", buffered: true });
  } else {
    addEventListener("load", function () {
      requestAnimationFrame(function () { requestAnimationFrame(report); });
    });
  }
})();
)js";

}  // namespace vornex
