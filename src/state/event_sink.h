#pragma once
// Where the back end sends its events to the page. The shell implements it;
// tests record. emit may be called from any thread and must not block on the
// page: queueing the event counts as success.
#include <string>
#include <string_view>

#include "core/result.h"

namespace tovrin {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // `payload_json` is compact JSON text ("null" for no payload). The error is a
  // plain text that callers log.
  virtual Result<void> emit(std::string_view event, std::string payload_json) = 0;
};

}  // namespace tovrin
