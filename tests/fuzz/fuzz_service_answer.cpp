// Answers of the proposal service: a publication or revocation answer, and a poll answer under
// the statuses that are read differently.
#include <cstddef>
#include <cstdint>
#include <string>

#include "proposal/proposal_client.h"
#include "proposal/publish_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    (void)vornex::read_publish_body(body);
    for (long status : {200L, 410L, 404L}) (void)vornex::poll_reply({status, body});
    return 0;
}
