#pragma once

// One client connection of the HTTP server: reads a request within its deadlines, answers
// 100 Continue, writes the reply, then keeps the connection alive or lingers and closes.
// Internal to the server. The whole class stays in this header, its handlers defined in the
// class, so the accepting side compiles them with the rest of the request path.

#include "server/http/HttpHandler.h"
#include "server/http/HttpServer.h"
#include "server/http/HttpTypes.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace gemvalo::server {

inline constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// After an error reply the client may still be sending; reading it away for a moment before
// closing keeps the kernel from resetting the connection and the reply with it.
inline constexpr std::chrono::milliseconds kLinger{1000};
// The buffer a waiting connection keeps: more than a usual request.
inline constexpr std::size_t kKeptBuffer = 16 * 1024;

// One client connection on its own strand. Costs a socket, a timer, a buffer and, while a
// request arrives, a parser; no thread.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpServer& service, Socket socket)
        : m_service(service), m_socket(std::move(socket)), m_deadline(m_socket.get_executor())
    {}
    ~Connection() { m_service.forget(this); }

    void start()
    {
        asio::dispatch(m_socket.get_executor(),
                       beast::bind_front_handler(&Connection::awaitRequest, shared_from_this()));
    }

    // On a stop: an idle connection closes now, one with a request in progress after its
    // reply (the service no longer keeps connections alive).
    void stop()
    {
        asio::dispatch(m_socket.get_executor(), [self = shared_from_this()] {
            if (self->m_phase == Phase::Idle || self->m_phase == Phase::Lingering)
                self->close();
        });
    }

    void close()
    {
        asio::dispatch(m_socket.get_executor(), [self = shared_from_this()] { self->closeNow(); });
    }

private:
    enum class Phase { Idle, Header, Body, Writing, Lingering, Closed };

    const HttpSettings& settings() const { return m_service.settings(); }

    // Sets the deadline for what the connection does next; passing it calls onDeadline().
    // The timer only moves when the deadline comes earlier: when it rings early, it waits on,
    // so a request costs no timer operations.
    void arm(std::chrono::milliseconds limit)
    {
        m_timedOut = false;
        m_deadlineAt = Clock::now() + limit;
        if (!m_timerWaiting || m_deadlineAt < m_deadline.expiry()) {
            m_deadline.expires_at(m_deadlineAt);
            waitForDeadline();
        }
    }

    void waitForDeadline()
    {
        m_timerWaiting = true;
        m_deadline.async_wait([self = shared_from_this()](beast::error_code error) {
            if (error == asio::error::operation_aborted) // replaced by another wait, or closed
                return;
            self->m_timerWaiting = false;
            if (self->m_phase == Phase::Closed)
                return;
            if (Clock::now() < self->m_deadlineAt) {
                self->m_deadline.expires_at(self->m_deadlineAt);
                self->waitForDeadline();
                return;
            }
            self->onDeadline();
        });
    }

    void onDeadline()
    {
        switch (m_phase) {
        case Phase::Header:
        case Phase::Body:
            // The read ends with operation_aborted, and its handler answers.
            m_timedOut = true;
            m_socket.cancel();
            break;
        case Phase::Closed: break;
        default: closeNow();
        }
    }

    void awaitRequest()
    {
        if (m_service.stopping()) {
            closeNow();
            return;
        }
        if (m_buffer.size() > 0) { // the next request came with the previous one
            beginRequest();
            return;
        }
        m_phase = Phase::Idle;
        // A kept-alive connection keeps no large buffer while it waits.
        if (m_buffer.capacity() > kKeptBuffer)
            m_buffer.shrink_to_fit();
        arm(settings().idleTimeout);
        m_socket.async_wait(tcp::socket::wait_read,
                            [self = shared_from_this()](beast::error_code error) {
                                if (error || self->m_phase != Phase::Idle)
                                    self->closeNow();
                                else
                                    self->beginRequest();
                            });
    }

    void beginRequest()
    {
        m_phase = Phase::Header;
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(settings().maxHeaderBytes));
        m_parser->body_limit(settings().maxRequestBytes);
        // The whole request must arrive within this deadline, however it trickles.
        arm(settings().requestTimeout);
        http::async_read_header(
            m_socket, m_buffer, *m_parser,
            beast::bind_front_handler(&Connection::onHeader, shared_from_this()));
    }

    void onHeader(beast::error_code error, std::size_t)
    {
        if (m_timedOut || m_phase == Phase::Closed) {
            closeNow();
            return;
        }
        if (error) {
            failRequest(error);
            return;
        }
        if (m_parser->is_done()) {
            respond();
            return;
        }
        m_phase = Phase::Body;
        const auto expect = m_parser->get()[http::field::expect];
        if (m_parser->get().version() >= 11 && beast::iequals(expect, "100-continue")) {
            // Clients that ask wait for this before they send the body.
            asio::async_write(m_socket, asio::buffer(kContinue.data(), kContinue.size()),
                              [self = shared_from_this()](beast::error_code e, std::size_t) {
                                  if (e || self->m_timedOut)
                                      self->closeNow();
                                  else
                                      self->readBody();
                              });
            return;
        }
        readBody();
    }

    void readBody()
    {
        http::async_read(m_socket, m_buffer, *m_parser,
                         beast::bind_front_handler(&Connection::onBody, shared_from_this()));
    }

    void onBody(beast::error_code error, std::size_t)
    {
        if (m_phase == Phase::Closed) {
            closeNow();
            return;
        }
        if (m_timedOut) {
            refuse(http::status::bad_request, m_parser->get().target(),
                   "The request did not arrive completely within " +
                       std::to_string(settings().requestTimeout.count()) + " ms",
                   m_parser->get().version());
            return;
        }
        if (error) {
            failRequest(error);
            return;
        }
        respond();
    }

    // A request that cannot be read: an answer where one helps the client, else just close.
    void failRequest(const beast::error_code& error)
    {
        const unsigned version = 11;
        if (error == http::error::header_limit) {
            refuse(http::status::request_header_fields_too_large, {},
                   "Request header is larger than the service accepts", version);
        } else if (error == http::error::body_limit) {
            refuse(http::status::payload_too_large, m_parser->get().target(),
                   "Request body is larger than the service accepts", version);
        } else if (error.category() == beast::error_code(http::error::bad_target).category() &&
                   error != http::error::end_of_stream && error != http::error::partial_message) {
            refuse(http::status::bad_request, {}, "Malformed HTTP request: " + error.message(),
                   version);
        } else {
            closeNow();
        }
    }

    void refuse(http::status status, std::string_view target, const std::string& reason,
                unsigned version)
    {
        std::optional<Response> response = fromHandler(
            [&] { return m_service.handler().errorReply(status, target, reason, version); },
            [&] {
                return "the refusal (" + std::to_string(static_cast<unsigned>(status)) +
                       ") of a request to '" + std::string(target) + "'";
            });
        sendAndClose(response ? std::move(*response) : internalError(version));
    }

    void respond()
    {
        const Request request = m_parser->release();
        m_parser.reset();
        std::optional<Response> response =
            fromHandler([&] { return m_service.handler().respond(request); },
                        [&] {
                            return "the request " + std::string(request.method_string()) + " " +
                                   std::string(request.target());
                        });
        if (!response) {
            sendAndClose(internalError(request.version()));
            return;
        }
        response->keep_alive(request.keep_alive() && !m_service.stopping());
        send(std::move(*response));
    }

    // The handler's reply, or nothing when it throws: an exception must not end the serving
    // thread, and what the handler left half done is no reason to trust the connection.
    template <class Ask, class Describe>
    std::optional<Response> fromHandler(Ask ask, Describe describe)
    {
        std::string reason;
        try {
            return ask();
        } catch (const std::exception& error) {
            reason = error.what();
        } catch (...) {
            reason = "an exception of unknown type";
        }
        settings().log(oneLine("internal error answering " + describe() + ": " + reason));
        return std::nullopt;
    }

    // The core's own answer to a request its handler failed on: short, and the same for all.
    static Response internalError(unsigned version)
    {
        Response response{http::status::internal_server_error, version};
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.body() = "Internal server error\n";
        response.prepare_payload();
        return response;
    }

    // A log line quotes a client's target and a handler's message: one line, and not long.
    static std::string oneLine(std::string text)
    {
        constexpr std::size_t kLongest = 300;
        if (text.size() > kLongest)
            text = text.substr(0, kLongest) + "...";
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = ' ';
        return text;
    }

    void sendAndClose(Response response)
    {
        response.keep_alive(false);
        m_parser.reset();
        send(std::move(response));
    }

    void send(Response response)
    {
        m_response = std::move(response);
        m_phase = Phase::Writing;
        arm(settings().writeTimeout);
        http::async_write(m_socket, m_response,
                          beast::bind_front_handler(&Connection::onWritten, shared_from_this()));
    }

    void onWritten(beast::error_code error, std::size_t)
    {
        if (error || m_phase == Phase::Closed) {
            closeNow();
            return;
        }
        const bool keepAlive = m_response.keep_alive();
        m_response = {};
        if (keepAlive)
            awaitRequest();
        else
            linger();
    }

    // Closes once the client has stopped sending, or after a moment.
    void linger()
    {
        if (m_service.stopping()) {
            closeNow();
            return;
        }
        m_phase = Phase::Lingering;
        beast::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_send, ignored);
        m_buffer.clear();
        arm(kLinger);
        drain();
    }

    void drain()
    {
        m_socket.async_read_some(m_buffer.prepare(4096),
                                 [self = shared_from_this()](beast::error_code e, std::size_t) {
                                     self->m_buffer.clear();
                                     if (e || self->m_phase != Phase::Lingering)
                                         self->closeNow();
                                     else
                                         self->drain();
                                 });
    }

    void closeNow()
    {
        if (m_phase == Phase::Closed)
            return;
        m_phase = Phase::Closed;
        m_deadline.cancel();
        beast::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }

    HttpServer& m_service;
    Socket m_socket;
    Timer m_deadline;
    Clock::time_point m_deadlineAt;
    bool m_timerWaiting = false;
    bool m_timedOut = false;
    Phase m_phase = Phase::Idle;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    Response m_response;
};

} // namespace gemvalo::server
