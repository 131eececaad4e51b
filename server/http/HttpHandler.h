#pragma once

// What the HTTP core answers requests with: it reads requests and writes replies, the handler
// decides what they say. Internal to the server.

#include "server/http/HttpTypes.h"

#include <string_view>

namespace gemvalo::server {

// Called from every serving thread at once, so it answers from state it may share between them.
// An exception from either is the handler's own fault: the core answers it with a bare 500,
// logs it and closes the connection.
class HttpHandler {
public:
    // The reply to one complete request.
    virtual Response respond(const Request& request) const = 0;
    // A reply for a request that could not be read; target is empty when not known.
    virtual Response errorReply(http::status status, std::string_view target,
                                std::string_view reason, unsigned version) const = 0;

protected:
    ~HttpHandler() = default;
};

} // namespace gemvalo::server
