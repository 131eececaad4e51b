#include "service/transport/HttpTransport.h"
#include "service/contract/ServiceErrors.h"
#include "service/text/AsciiText.h"
#include "service/transport/AuthChallenges.h"
#include "service/transport/CertificateCheck.h"
#include "service/transport/CredentialStore.h"
#include "service/transport/ProxyRules.h"
#include "service/transport/TlsSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <mutex>

namespace gemvalo {
namespace {

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

void initCurl()
{
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK)
        throw TransportError(curl_easy_strerror(rc));
}

std::string withoutTrailingLineBreaks(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// What one transfer collects from libcurl's callbacks, and then from the handle once it has
// ended. The callbacks are C: they record what went wrong and stop the transfer, and the
// transfer rethrows once libcurl has returned.
struct Exchange {
    std::string body;
    std::string statusText;
    bool tooLarge = false;
    std::exception_ptr error;
    CURLcode code = CURLE_OK;
    std::string curlText; // libcurl's own words for a failed code
    // Why the program's own check refused the service's certificate; the transfer was ended for
    // it, and libcurl's words would only say that.
    std::string certificateRefusal;
    long status = 0;
    // The proxy's answer to CONNECT when a tunnel for https was refused (a 407 ends the
    // transfer with an error, not with a status).
    long connectStatus = 0;
    std::string contentType;
    // What the last response asked credentials with.
    std::vector<std::string> serverChallenges;
    std::vector<std::string> proxyChallenges;
};

// The value of a header line of the given name, or nothing.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view name)
{
    if (!startsWithIgnoreCase(line, name) || line.size() <= name.size() || line[name.size()] != ':')
        return std::nullopt;
    std::string_view value = line.substr(name.size() + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
    return value;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) noexcept
{
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t len = size * count;
    try {
        if (ex->body.size() + len > HttpTransport::kMaxReplyBytes) {
            ex->tooLarge = true;
            return 0;
        }
        ex->body.append(data, len);
        return len;
    } catch (...) {
        ex->error = std::current_exception();
        return 0;
    }
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept
{
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t len = size * count;
    try {
        std::string_view line(data, len);
        if (line.starts_with("HTTP/")) {
            // A new response begins (after an authentication round, say): only the last counts.
            ex->body.clear();
            ex->statusText.clear();
            ex->serverChallenges.clear();
            ex->proxyChallenges.clear();
            std::size_t code = line.find(' ');
            std::size_t text = code == line.npos ? line.npos : line.find(' ', code + 1);
            if (text != line.npos)
                ex->statusText = withoutTrailingLineBreaks(std::string(line.substr(text + 1)));
        } else if (auto challenge = headerValue(line, "WWW-Authenticate")) {
            ex->serverChallenges.emplace_back(*challenge);
        } else if (auto proxyChallenge = headerValue(line, "Proxy-Authenticate")) {
            ex->proxyChallenges.emplace_back(*proxyChallenge);
        }
        return len;
    } catch (...) {
        ex->error = std::current_exception();
        return 0;
    }
}

// The host of the service address, as libcurl reads it.
std::string serviceHostOf(const std::string& url)
{
    struct UrlFree {
        void operator()(CURLU* u) const { curl_url_cleanup(u); }
    };
    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    char* host = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return {};
    std::string result(host);
    curl_free(host);
    return result;
}

#ifdef _WIN32
// Where the TLS library's own check cannot be relied on, the program checks the service's
// certificate once the handshake is done and before the request goes. libcurl asks before every
// request, a kept connection's too: the check is cheap beside a call.
struct ServerCheck {
    std::string host; // empty for a plain http address
};

// False, with the reason in the exchange, when the service's certificate is refused.
bool serverCertificateAccepted(CURL* easy, const ServerCheck& check, Exchange& exchange)
{
    if (check.host.empty())
        return true;
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK)
        session = nullptr;
    std::optional<std::string> refused =
        certificateRefusal(session ? session->internals : nullptr, check.host);
    if (!refused)
        return true;
    exchange.certificateRefusal = std::move(*refused);
    return false;
}
#endif

// One transfer of the easy handle through the multi handle. Returns the transfer's result, or
// nothing when `aborted` was set meanwhile; the handle is out of the multi handle again either
// way.
std::optional<CURLcode> runTransfer(CURL* easy, CURLM* multi, const std::atomic<bool>& aborted,
                                    const TransferWait& wait, std::chrono::milliseconds poll)
{
    if (CURLMcode added = curl_multi_add_handle(multi, easy); added != CURLM_OK)
        throw TransportError(curl_multi_strerror(added));
    std::optional<CURLcode> result;
    bool done = false;
    while (!done && !aborted) {
        int running = 0;
        if (CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
            curl_multi_remove_handle(multi, easy);
            throw TransportError(curl_multi_strerror(mc));
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                done = true;
            }
        }
        if (done)
            break;
        // A wait that fails would fail again at once: the loop would spin to the exchange's limit.
        if (const auto waited = static_cast<CURLMcode>(wait(multi, poll)); waited != CURLM_OK) {
            curl_multi_remove_handle(multi, easy);
            throw TransportError(curl_multi_strerror(waited));
        }
    }
    curl_multi_remove_handle(multi, easy);
    if (!done)
        return std::nullopt;
    return result;
}

// The first certificate's line of the given name ("Subject", "Issuer") in libcurl's
// certificate information, or nothing.
std::optional<std::string> certificateField(CURL* easy, std::string_view name)
{
    curl_certinfo* info = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CERTINFO, &info) != CURLE_OK || !info ||
        info->num_of_certs < 1)
        return std::nullopt;
    for (const curl_slist* field = info->certinfo[0]; field; field = field->next) {
        if (auto value = headerValue(field->data, name))
            return readableCertificateName(*value);
    }
    return std::nullopt;
}

} // namespace

// The easy handle carries the settings of every call; the multi handle runs its transfers, keeps
// its connection between calls and lets abort() wake a transfer that waits for the network.
// Whatever an option of the easy handle points at lives here, beside it, so that none is left
// pointing at a dead object once a call has returned.
struct HttpTransport::Handle {
    struct EasyFree {
        void operator()(CURL* h) const { curl_easy_cleanup(h); }
    };
    struct MultiFree {
        void operator()(CURLM* m) const { curl_multi_cleanup(m); }
    };
    // The multi handle goes last: the easy handle is out of it by then.
    std::unique_ptr<CURLM, MultiFree> multi;
    std::unique_ptr<CURL, EasyFree> easy;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    HeaderList headers;
    std::string requestBody;
    Exchange exchange;
#ifdef _WIN32
    ServerCheck serverCheck;
#endif
    bool usedOnce = false;
    // What the connection showed of its TLS, read when the request is about to go: only then
    // does libcurl hand out the TLS library's session.
    TlsSession tls;
    // Credentials set on the easy handle go with every transfer of it.
    bool serverCredentialsSet = false;
    bool proxyCredentialsSet = false;
};

// Called once the connection (tunnel and TLS included) stands, before the request goes: on
// Windows the service's certificate is checked here first.
int HttpTransport::onConnected(void* user, char*, char*, int, int) noexcept
{
    auto* handle = static_cast<Handle*>(user);
    try {
        CURL* easy = handle->easy.get();
#ifdef _WIN32
        if (!serverCertificateAccepted(easy, handle->serverCheck, handle->exchange))
            return CURL_PREREQFUNC_ABORT;
#endif
        if (std::string version = tlsVersionOf(easy); !version.empty())
            handle->tls.version = std::move(version);
        // A connection kept from an earlier call shows no certificate again: the last stays.
        if (auto subject = certificateField(easy, "Subject"))
            handle->tls.subject = std::move(*subject);
        if (auto issuer = certificateField(easy, "Issuer"))
            handle->tls.issuer = std::move(*issuer);
        return CURL_PREREQFUNC_OK;
    } catch (...) {
        handle->exchange.error = std::current_exception();
        return CURL_PREREQFUNC_ABORT;
    }
}

HttpTransport::HttpTransport()
    : m_wait([](void* multi, std::chrono::milliseconds timeout) {
          return static_cast<int>(curl_multi_poll(static_cast<CURLM*>(multi), nullptr, 0,
                                                  static_cast<int>(timeout.count()), nullptr));
      }),
      m_store(&sharedCredentialStore())
{}
HttpTransport::~HttpTransport() = default;

void HttpTransport::abort()
{
    m_aborted = true;
    std::lock_guard lock(m_handleMutex);
    if (m_handle)
        curl_multi_wakeup(m_handle->multi.get());
}

void HttpTransport::throwIfAborted()
{
    if (m_aborted) {
        close();
        throw CallAborted();
    }
}

void HttpTransport::setUrl(const std::string& url)
{
    close();
    std::size_t sep = url.find("://");
    std::string_view scheme =
        sep == std::string::npos ? std::string_view{} : std::string_view(url).substr(0, sep);
    if (!url.empty() && !equalsIgnoreCase(scheme, "http") && !equalsIgnoreCase(scheme, "https"))
        throw TransportError("Invalid url '" + url +
                             "' - only supports 'http' and 'https' schemes");
    m_url = url;
    m_serverSent = {};
    m_proxySent = {};
}

void HttpTransport::setProxyLookup(ProxyLookup lookup, std::chrono::milliseconds deadline)
{
    m_lookup = std::move(lookup);
    m_lookupDeadline = deadline;
}

void HttpTransport::setTimeouts(TransportTimeouts timeouts)
{
    m_timeouts = timeouts;
}

bool HttpTransport::connected() const
{
    return m_handle && m_handle->usedOnce;
}

void HttpTransport::close()
{
    std::lock_guard lock(m_handleMutex);
    m_handle.reset();
}

namespace {

// Where a call went, as every failure message ends.
struct Destination {
    const std::string& url;
    const std::string& action;
    std::string suffix() const { return " - URL:" + url + " - SOAPAction:" + action; }
};

bool isPageType(const std::string& contentType)
{
    return equalsIgnoreCase(contentType, "text/plain") ||
           equalsIgnoreCase(contentType, "text/html");
}

// The failures of a finished transfer in the order they are looked for; the first that holds is
// the call's error. Statuses below 300 and 500 (which carries a Fault) are answers.
struct FailureRule {
    bool (*holds)(const Exchange&);
    std::string (*message)(const Exchange&, const Destination&);
    bool carriesStatus;
};
const FailureRule kFailureRules[] = {
    {[](const Exchange& o) { return !o.certificateRefusal.empty(); },
     [](const Exchange& o, const Destination& to) { return o.certificateRefusal + to.suffix(); },
     false},
    {[](const Exchange& o) { return o.tooLarge; },
     [](const Exchange&, const Destination& to) {
         return "Reply body larger than " + std::to_string(HttpTransport::kMaxReplyBytes) +
                " bytes" + to.suffix();
     },
     false},
    {[](const Exchange& o) { return o.code != CURLE_OK; },
     [](const Exchange& o, const Destination& to) {
         return withoutTrailingLineBreaks(o.curlText) + to.suffix();
     },
     false},
    {[](const Exchange& o) { return o.status >= 300 && o.status != 500; },
     [](const Exchange& o, const Destination& to) {
         return o.statusText + " (" + std::to_string(o.status) + ") - '" + to.url + "'";
     },
     true},
    {[](const Exchange& o) { return isPageType(o.contentType); },
     [](const Exchange& o, const Destination&) {
         return "Received content of invalid Content-Type setting: " + o.contentType +
                " - SOAP expects \"text/xml\"";
     },
     false},
};

} // namespace

std::string HttpTransport::post(std::string_view soapAction, std::string_view body)
{
    initCurl();
    throwIfAborted();
    m_tls = {};
    const std::string action(soapAction);
    try {
        Handle& handle = prepare(action, body);
        const Exchange& reply = handle.exchange;
        transfer(handle, action);
        askForCredentialsUntilAnswered(handle, action);
        const Destination to{m_url, action};
        for (const FailureRule& rule : kFailureRules) {
            if (rule.holds(reply))
                throw TransportError(rule.message(reply, to),
                                     rule.carriesStatus ? int(reply.status) : 0);
        }
        return std::move(handle.exchange.body);
    } catch (...) {
        close();
        throw;
    }
}

HttpTransport::Handle& HttpTransport::prepare(const std::string& action, std::string_view body)
{
    if (!m_handle) {
        auto handle = std::make_unique<Handle>();
        handle->multi.reset(curl_multi_init());
        handle->easy.reset(curl_easy_init());
        if (!handle->easy || !handle->multi)
            throw TransportError(curl_easy_strerror(CURLE_FAILED_INIT) +
                                 Destination{m_url, action}.suffix());
        CURL* h = handle->easy.get();
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, handle->errorBuffer);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent.data());
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &handle->exchange);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &handle->exchange);
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_CERTINFO, 1L);
        curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, onConnected);
        curl_easy_setopt(h, CURLOPT_PREREQDATA, handle.get());
        // A transfer taken off while its name lookup hangs leaves the resolver's thread behind
        // instead of waiting for it: an abort ends the call at once whatever the resolver does.
        curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
#ifdef _WIN32
        // Under Wine Schannel checks no certificate at all; on Windows the program's check repeats
        // Schannel's with the same rules. Revocation as shops need it: a certificate on a
        // revocation list is refused, one whose list cannot be reached is not.
        curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_REVOKE_BEST_EFFORT));
        if (startsWithIgnoreCase(m_url, "https://"))
            handle->serverCheck.host = serviceHostOf(m_url);
#endif
        chooseProxy(*handle);
        std::lock_guard lock(m_handleMutex);
        m_handle = std::move(handle);
    }
    Handle& handle = *m_handle;
    CURL* h = handle.easy.get();

    HeaderList headers;
    for (const std::string& line :
         {"SOAPAction: \"" + action + "\"", "Content-Type: " + std::string(kRequestContentType),
          // Headers libcurl would add of its own accord; the service gets only ours.
          std::string("Accept:"), std::string("Expect:")}) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown)
            throw std::bad_alloc();
        headers.release();
        headers.reset(grown);
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    handle.headers = std::move(headers);
    handle.requestBody.assign(body);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, handle.requestBody.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(handle.requestBody.size()));
    curl_easy_setopt(h, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(m_timeouts.connect.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(m_timeouts.exchange.count()));
    applyCredentials(handle);
    return handle;
}

namespace {

// The one scheme that carries a typed user name and password to whoever asked, the strongest
// offered; 0 when none is. Negotiate answers with the logged-in user's ticket whatever was
// typed, and libcurl picks it before all others: offering it typed credentials would have them
// refused for ever. One scheme also lets libcurl send Basic at once, without a first request
// that only learns what the other side offers.
unsigned long typedScheme(const AuthChallenges& offered)
{
    if (offered.offers("digest"))
        return CURLAUTH_DIGEST;
    if (offered.offers("ntlm"))
        return CURLAUTH_NTLM;
    if (offered.offers("basic"))
        return CURLAUTH_BASIC;
    return 0;
}

// libcurl copies the texts of these options; its copies are its own, not wiped.
void setCredentials(CURL* h, CredentialsAsker asker, unsigned long scheme,
                    const Credentials& credentials)
{
    if (asker == CredentialsAsker::Server) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, scheme);
        curl_easy_setopt(h, CURLOPT_USERNAME, credentials.userName.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, credentials.password.c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, scheme);
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, credentials.userName.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, credentials.password.c_str());
    }
}

} // namespace

void HttpTransport::chooseProxy(Handle& handle)
{
    auto choose = [this](std::string proxy, std::string source) {
        m_proxy = std::move(proxy);
        m_proxyAddress = m_proxy.empty() ? std::nullopt : readProxyAddress(m_proxy);
        m_proxyChoice = {m_proxy.empty() ? "" : proxyForDisplay(m_proxy), std::move(source)};
    };
    if (const std::optional<std::string> variable = proxyEnvironmentFor(m_url)) {
        const std::size_t equals = variable->find('=');
        choose(variable->substr(equals + 1),
               "the environment variable " + variable->substr(0, equals));
        return;
    }
    if (!m_lookup) {
        choose("", "direct");
        return;
    }
    const std::optional<ProxyChoice> choice =
        lookUpProxy(m_lookup, m_url, m_lookupDeadline, m_aborted);
    if (!choice)
        throwIfAborted();
    choose(choice->proxy, choice->source);
    // An empty address turns libcurl's own proxy use off: the system's answer rules.
    curl_easy_setopt(handle.easy.get(), CURLOPT_PROXY, m_proxy.c_str());
}

// The credentials this transport sent before go with the next call too, as long as the store
// keeps them and, for a proxy, the call goes through that same proxy.
void HttpTransport::applyCredentials(Handle& handle)
{
    CURL* h = handle.easy.get();
    auto apply = [&](Sent& sent, CredentialsAsker asker, bool& set) {
        if (sent.key.empty())
            return;
        std::optional<CredentialStore::Kept> kept = m_store->find(sent.key);
        // Keyed "proxy host:port realm": the empty realm gives the current proxy's prefix.
        if (kept && asker == CredentialsAsker::Proxy &&
            !sent.key.starts_with(CredentialStore::keyOf(requestFor(asker, AuthChallenges{}))))
            kept.reset();
        if (!kept)
            return;
        setCredentials(h, asker, sent.scheme, kept->credentials);
        sent.generation = kept->generation;
        set = true;
    };
    apply(m_serverSent, CredentialsAsker::Server, handle.serverCredentialsSet);
    apply(m_proxySent, CredentialsAsker::Proxy, handle.proxyCredentialsSet);
}

CredentialsRequest HttpTransport::requestFor(CredentialsAsker asker,
                                             const AuthChallenges& offered) const
{
    CredentialsRequest request;
    request.url = m_url;
    request.asker = asker;
    request.realm = offered.realm;
    const bool basic = typedScheme(offered) == CURLAUTH_BASIC;
    if (asker == CredentialsAsker::Proxy) {
        // A proxy that libcurl could not read never asks: it is never reached.
        if (m_proxyAddress) {
            request.host = m_proxyAddress->host;
            request.port = m_proxyAddress->port;
        }
        request.unencrypted = basic && !(m_proxyAddress && m_proxyAddress->scheme == "https");
    } else {
        request.host = serviceHostOf(m_url);
        request.unencrypted = basic && startsWithIgnoreCase(m_url, "http://");
    }
    request.aborted = &m_aborted;
    return request;
}

std::pair<Credentials, std::uint64_t>
HttpTransport::credentialsFor(const CredentialsRequest& request, const std::string& key)
{
    using namespace std::chrono_literals;
    // One prompt at a time for the whole program; a line that waited here finds in the store
    // what the user gave the line before it.
    std::unique_lock turn(m_store->promptTurn(), std::defer_lock);
    while (!turn.try_lock_for(50ms))
        throwIfAborted();
    throwIfAborted();
    if (std::optional<CredentialStore::Kept> kept = m_store->find(key))
        return {kept->credentials, kept->generation};
    const std::optional<Credentials> given = m_prompt(request);
    if (m_aborted || !given) {
        throwIfAborted();
        throw TransportError("Operation aborted");
    }
    return {*given, m_store->remember(key, *given)};
}

void HttpTransport::askForCredentialsUntilAnswered(Handle& handle, const std::string& action)
{
    const Exchange& reply = handle.exchange;
    [[maybe_unused]] bool triedLoggedInUser = false;
    std::optional<AuthChallenges> loggedInUserRefused;
    for (;;) {
        CredentialsAsker asker = CredentialsAsker::Server;
        AuthChallenges offered;
        if (reply.connectStatus == 407) {
            asker = CredentialsAsker::Proxy;
            offered = readChallenges(reply.proxyChallenges);
        } else if (reply.code == CURLE_OK && (reply.status == 401 || reply.status == 407)) {
            asker = reply.status == 407 ? CredentialsAsker::Proxy : CredentialsAsker::Server;
            offered = readChallenges(asker == CredentialsAsker::Proxy ? reply.proxyChallenges
                                                                      : reply.serverChallenges);
        } else if (loggedInUserRefused &&
                   (reply.code == CURLE_LOGIN_DENIED || reply.code == CURLE_AUTH_ERROR)) {
            // The system's own exchange failed outright: the user is asked all the same.
            asker = CredentialsAsker::Proxy;
            offered = *loggedInUserRefused;
        } else {
            return;
        }
        loggedInUserRefused.reset();
#ifdef _WIN32
        if (asker == CredentialsAsker::Proxy && !triedLoggedInUser &&
            (offered.offers("negotiate") || offered.offers("ntlm"))) {
            triedLoggedInUser = true;
            loggedInUserRefused = offered;
            // An empty user name and password: SSPI answers as the logged-in user.
            curl_easy_setopt(handle.easy.get(), CURLOPT_PROXYAUTH,
                             CURLAUTH_NEGOTIATE | CURLAUTH_NTLM);
            curl_easy_setopt(handle.easy.get(), CURLOPT_PROXYUSERPWD, ":");
            transfer(handle, action);
            continue;
        }
#endif
        // Nothing the user could type would pass: the demand ends the call as it is.
        const unsigned long scheme = typedScheme(offered);
        if (!m_prompt || scheme == 0)
            return;
        CredentialsRequest request = requestFor(asker, offered);
        const std::string key = CredentialStore::keyOf(request);
        Sent& sent = asker == CredentialsAsker::Proxy ? m_proxySent : m_serverSent;
        bool& set = asker == CredentialsAsker::Proxy ? handle.proxyCredentialsSet
                                                     : handle.serverCredentialsSet;
        if (set && sent.key == key) {
            m_store->forget(key, sent.generation);
            request.refused = true;
        }
        const auto [credentials, generation] = credentialsFor(request, key);
        sent = {key, generation, scheme};
        setCredentials(handle.easy.get(), asker, scheme, credentials);
        set = true;
        transfer(handle, action);
    }
}

// One transfer, until its reply has been read or it has failed, into handle.exchange; throws
// CallAborted once abort() was called, and a callback's own error as it was.
void HttpTransport::transfer(Handle& handle, const std::string& action)
{
    handle.errorBuffer[0] = '\0';
    handle.exchange = Exchange{};
    std::optional<CURLcode> code;
    try {
        code = runTransfer(handle.easy.get(), handle.multi.get(), m_aborted, m_wait,
                           m_timeouts.abortPoll);
    } catch (const TransportError& error) {
        throw TransportError(withoutTrailingLineBreaks(error.what()) +
                             Destination{m_url, action}.suffix());
    }
    if (!code)
        throwIfAborted();
    Exchange& reply = handle.exchange;
    m_tls = handle.tls;
    if (reply.error)
        std::rethrow_exception(reply.error);
    reply.code = *code;
    if (reply.code != CURLE_OK) {
        curl_easy_getinfo(handle.easy.get(), CURLINFO_HTTP_CONNECTCODE, &reply.connectStatus);
        // libcurl quotes a proxy address it cannot read as it was given, credentials and all.
        reply.curlText = withoutProxyCredentials(
            handle.errorBuffer[0] ? handle.errorBuffer : curl_easy_strerror(reply.code), m_proxy);
        if (reply.code == CURLE_PEER_FAILED_VERIFICATION) {
            if (const std::string note = certificateRefusalNote(handle.easy.get()); !note.empty())
                reply.curlText = withoutTrailingLineBreaks(reply.curlText) + " (" + note + ")";
        }
        return;
    }
    handle.usedOnce = true;
    curl_easy_getinfo(handle.easy.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    const char* contentType = nullptr;
    curl_easy_getinfo(handle.easy.get(), CURLINFO_CONTENT_TYPE, &contentType);
    if (contentType)
        reply.contentType = contentType;
}

} // namespace gemvalo
