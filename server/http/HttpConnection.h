#pragma once

// One client connection of the HTTP server, over plain TCP or TLS: shakes hands (TLS), reads a
// request within its deadlines, answers 100 Continue, writes the reply, then keeps the
// connection alive or lingers and closes.
// Internal to the server. The whole class stays in this header, its handlers defined in the
// class, so the accepting side compiles them with the rest of the request path.

#include "server/http/HttpHandler.h"
#include "server/http/HttpServer.h"
#include "server/http/HttpTypes.h"
#include "server/http/TlsContext.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ssl/stream.hpp>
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
// What a waiting TLS connection reads at once: the first of a request, which the parser reads on.
inline constexpr std::size_t kFirstRead = 4096;

using TlsStream = asio::ssl::stream<Socket>;

template <class Stream> inline constexpr bool kIsTls = false;
template <> inline constexpr bool kIsTls<TlsStream> = true;

// What the server asks of every connection, whatever it runs over.
class Connection {
public:
    virtual ~Connection() = default;
    virtual void start() = 0;
    // On a stop: an idle connection closes now, one with a request in progress after its
    // reply (the service no longer keeps connections alive).
    virtual void stop() = 0;
    // Closes at once, whatever it is doing.
    virtual void close() = 0;
};

// One client connection on its own strand, over Stream: the socket itself or TLS over it.
// Costs a socket, a timer, a buffer and, while a request arrives, a parser; no thread. Over TLS
// it holds the context it began with, so a new certificate never changes it.
template <class Stream>
class StreamConnection final : public Connection,
                               public std::enable_shared_from_this<StreamConnection<Stream>> {
public:
    StreamConnection(HttpServer& service, Socket socket) requires(!kIsTls<Stream>)
        : m_service(service), m_stream(std::move(socket)), m_deadline(m_stream.get_executor())
    {}
    StreamConnection(HttpServer& service, Socket socket,
                     std::shared_ptr<TlsContext> context) requires(kIsTls<Stream>)
        : m_service(service), m_context(std::move(context)),
          m_stream(std::move(socket), *m_context), m_deadline(m_stream.get_executor())
    {}
    ~StreamConnection() override { m_service.forget(this); }

    void start() override
    {
        if constexpr (kIsTls<Stream>)
            asio::dispatch(m_stream.get_executor(),
                           beast::bind_front_handler(&StreamConnection::handshake, self()));
        else
            asio::dispatch(m_stream.get_executor(),
                           beast::bind_front_handler(&StreamConnection::awaitRequest, self()));
    }

    void stop() override
    {
        asio::dispatch(m_stream.get_executor(), [self = self()] {
            if constexpr (kIsTls<Stream>) {
                // The waiting read ends, and its handler closes with TLS's own shutdown.
                if (self->m_phase == Phase::Idle) {
                    self->cancelWait();
                    return;
                }
            }
            if (self->m_phase == Phase::Handshake || self->m_phase == Phase::Idle ||
                self->m_phase == Phase::Lingering)
                self->closeNow();
        });
    }

    void close() override
    {
        asio::dispatch(m_stream.get_executor(), [self = self()] { self->closeNow(); });
    }

private:
    enum class Phase { Handshake, Idle, Header, Body, Writing, Lingering, Closed };

    std::shared_ptr<StreamConnection> self() { return this->shared_from_this(); }

    Socket& socket()
    {
        if constexpr (kIsTls<Stream>)
            return m_stream.next_layer();
        else
            return m_stream;
    }

    void cancelWait()
    {
        beast::error_code ignored;
        socket().cancel(ignored);
    }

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
        m_deadline.async_wait([self = self()](beast::error_code error) {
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
            cancelWait();
            break;
        case Phase::Idle:
            // Over TLS the waiting read ends, and its handler closes with TLS's shutdown.
            if constexpr (kIsTls<Stream>)
                cancelWait();
            else
                closeNow();
            break;
        case Phase::Closed: break;
        default: closeNow();
        }
    }

    // A client that never finishes its handshake is closed like one that never sends a
    // request.
    void handshake()
    {
        m_phase = Phase::Handshake;
        arm(settings().idleTimeout);
        m_stream.async_handshake(asio::ssl::stream_base::server,
                                 [self = self()](beast::error_code error) {
                                     if (error || self->m_phase != Phase::Handshake) {
                                         self->closeNow();
                                         return;
                                     }
                                     self->awaitRequest();
                                 });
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
        if constexpr (kIsTls<Stream>) {
            // Through the stream, not on the socket: a request may already wait, decrypted, in
            // the TLS layer, with nothing more to come on the socket.
            m_stream.async_read_some(
                m_buffer.prepare(kFirstRead),
                beast::bind_front_handler(&StreamConnection::onFirstBytes, self()));
        } else {
            m_stream.async_wait(tcp::socket::wait_read, [self = self()](beast::error_code error) {
                if (error || self->m_phase != Phase::Idle)
                    self->closeNow();
                else
                    self->beginRequest();
            });
        }
    }

    void onFirstBytes(beast::error_code error, std::size_t size)
    {
        if (m_phase != Phase::Idle) {
            closeNow();
        } else if (!error) {
            m_buffer.commit(size);
            beginRequest();
        } else if (error == asio::error::operation_aborted || error == asio::error::eof) {
            shutDown(); // our deadline or stop, or the client's close_notify
        } else {
            closeNow();
        }
    }

    void beginRequest()
    {
        m_phase = Phase::Header;
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(settings().maxHeaderBytes));
        m_parser->body_limit(settings().maxRequestBytes);
        // The whole request must arrive within this deadline, however it trickles.
        arm(settings().requestTimeout);
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                beast::bind_front_handler(&StreamConnection::onHeader, self()));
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
            asio::async_write(m_stream, asio::buffer(kContinue.data(), kContinue.size()),
                              [self = self()](beast::error_code e, std::size_t) {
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
        http::async_read(m_stream, m_buffer, *m_parser,
                         beast::bind_front_handler(&StreamConnection::onBody, self()));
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
        } else if (kIsTls<Stream> && error == http::error::end_of_stream) {
            shutDown(); // the client's close_notify between requests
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
        http::async_write(m_stream, m_response,
                          beast::bind_front_handler(&StreamConnection::onWritten, self()));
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
        if constexpr (kIsTls<Stream>) {
            shutDown();
            return;
        }
        if (m_service.stopping()) {
            closeNow();
            return;
        }
        m_phase = Phase::Lingering;
        beast::error_code ignored;
        socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_buffer.clear();
        arm(kLinger);
        drain();
    }

    // TLS's own close: close_notify, then the client's own (or its close) within a moment.
    // Only where no other operation is under way on the stream.
    void shutDown()
    {
        if constexpr (kIsTls<Stream>) {
            m_phase = Phase::Lingering;
            m_buffer.clear();
            arm(kLinger);
            m_stream.async_shutdown([self = self()](beast::error_code) { self->closeNow(); });
        }
    }

    void drain()
    {
        socket().async_read_some(m_buffer.prepare(4096),
                                 [self = self()](beast::error_code e, std::size_t) {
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
        socket().shutdown(tcp::socket::shutdown_both, ignored);
        socket().close(ignored);
    }

    HttpServer& m_service;
    const std::shared_ptr<TlsContext> m_context; // before the stream, which uses it
    Stream m_stream;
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
