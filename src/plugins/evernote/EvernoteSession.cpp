/*
 * Signs in to the note service with OAuth 1 and makes note-store calls with the saved result. The
 * shared session keeps the base address, consumer pair, HTTP client and pending temporary token
 * behind one mutex. setUp comes first. requestTemporaryCredentials then gets a temporary token and
 * the authorization page, and completeWithCallbackURL trades the caught callback for an access
 * token and note-store address kept in the keychain. authenticateWithViewController chains these
 * steps around a pushed sign-in screen. Each note store reads the keychain credentials on every
 * call, POSTs a Thrift request, and turns transport, decoding and service exceptions into NSError
 * values in one error domain.
 */
#include "plugins/evernote/EvernoteSession.h"

#include <chrono>

#include "Dispatch/Dispatch.h"
#include "Logging/Logging.h"
#include "Network/NSURLError.h"
#include "Network/URLClient.h"
#include "Security/Keychain.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIViewController.h"
#include "plugins/kit/ServiceSettings.h"
#include "plugins/kit/SignInViewController.h"

namespace {

NSError edamError(long code, std::string description) {
    return NSError::errorWithDescription(std::string(EDAMErrorDomain), code, std::move(description));
}

NSError errorForEDAMException(const edam::ServiceException& exception) {
    using Kind = edam::ServiceException::Kind;
    // User and System exceptions keep the service's error code in the NSError, while the other
    // kinds get code 0. Example: a User exception with code 3 and message "bad" reads "The note
    // service refused the request (EDAM error 3): bad".
    switch (exception.kind) {
    case Kind::User:
    case Kind::System: {
        std::string text = "The note service refused the request (EDAM error " + std::to_string(exception.errorCode) + ")";
        if (!exception.message.empty()) text += ": " + exception.message;
        return edamError(exception.errorCode, text);
    }
    case Kind::NotFound:
        return edamError(0, "The note service could not find " +
                                (exception.message.empty() ? std::string("what was asked for") : exception.message));
    case Kind::Application:
        // The Application kind falls through to the generic message after the switch, as does any
        // kind that is not listed.
        break;
    }
    return edamError(0, "The note service failed: " + exception.message);
}

// The answer as the note store's caller hears it: transport failures are -3000 whatever the cause.
std::optional<NSError> noteServiceTransportError(const URLClientResult& result) {
    if (result.error) {
        // The size check comes first, so an answer over the limit gets its own message and code 0
        // instead of the transport code.
        if (result.error->code() == NSURLErrorDataLengthExceedsMaximum)
            return edamError(0, "The note service's answer is larger than allowed.");
        return edamError(EvernoteTransportErrorCode, result.error->localizedDescription());
    }
    // Any status other than exactly 200 fails with code 0.
    if (result.response.statusCode != 200)
        return edamError(0, "The note service answered with HTTP status " + std::to_string(result.response.statusCode) + ".");
    return std::nullopt;
}

bool isEvernoteLoopbackHost(const std::string& host) {
    return host.rfind("127.", 0) == 0 || host == "localhost" || host == "[::1]" || host == "::1";
}

}  // namespace

// MARK: - Note store

EvernoteNoteStore::EvernoteNoteStore(std::function<std::optional<EvernoteCredentials>(NSError*)> credentials)
    : credentials_(std::move(credentials)), client_(std::make_shared<URLClient>()) {}

template <typename T>
void EvernoteNoteStore::call(std::function<std::string(const std::string&, std::int32_t)> encode,
                             std::function<edam::Reply<T>(std::string_view, std::int32_t)> decode,
                             std::function<void(T)> success, Failure failure) {
    NSError error;
    // Credentials are read fresh on every call, so a logout or a new sign-in takes effect on the
    // next request.
    const auto credentials = credentials_(&error);
    if (!credentials) {
        // Failures found before any request is sent go through the main queue, so they never reach
        // the caller while call itself is running.
        dispatch_async(dispatch_get_main_queue(), [failure, error] {
            if (failure) failure(error);
        });
        return;
    }
    const auto url = NSURL::URLWithString(credentials->noteStoreURL);
    // The stored address must parse and must be https, or http to a loopback host; otherwise the
    // caller is told to sign in again.
    if (!url || !EvernoteSession::isAcceptableServiceURL(credentials->noteStoreURL)) {
        dispatch_async(dispatch_get_main_queue(), [failure] {
            if (failure) failure(edamError(0, "The stored note-store address is not usable; sign in again."));
        });
        return;
    }
    // Each call takes the next sequence number and gives it to both encode and decode, so decoding
    // can tie the reply to this request.
    const std::int32_t sequenceId = ++sequenceId_;
    NSURLRequest request(*url);
    request.setHTTPMethod("POST");
    // Both headers name the Thrift media type; the body is the encoded call that carries the
    // token.
    request.setValueForHTTPHeaderField("application/x-thrift", "Content-Type");
    request.setValueForHTTPHeaderField("application/x-thrift", "Accept");
    request.setHTTPBody(NSDataFromString(encode(credentials->authenticationToken, sequenceId)));
    URLClientRequest clientRequest(std::move(request));
    clientRequest.maximumBytes = kMaximumAnswerBytes;
    URLClientHandlers handlers;
    // The store stays alive until its answer has been read.
    handlers.completion = [self = shared_from_this(), sequenceId, decode, success, failure](const URLClientResult& result) {
        if (auto error = noteServiceTransportError(result)) {
            if (failure) failure(*error);
            return;
        }
        const std::string body(result.data.begin(), result.data.end());
        edam::Reply<T> reply;
        try {
            reply = decode(body, sequenceId);
        } catch (const thrift::ProtocolError& problem) {
            FVLogWarn("The note store's answer could not be read: {}", problem.what());
            if (failure) failure(edamError(0, std::string("The note service's answer could not be read (") + problem.what() + ")."));
            return;
        }
        // A service exception in the reply comes before the value; the value reaches success only
        // when there is none.
        if (reply.exception) {
            if (failure) failure(errorForEDAMException(*reply.exception));
            return;
        }
        if (success) success(std::move(*reply.value));
    };
    client_->start(std::move(clientRequest), std::move(handlers));
}

void EvernoteNoteStore::listNotebooks(std::function<void(std::vector<edam::Notebook>)> success, Failure failure) {
    // The three calls differ only in the encode and decode pair they hand to call.
    call<std::vector<edam::Notebook>>(
        [](const std::string& token, std::int32_t id) { return edam::encodeListNotebooksCall(token, id); },
        [](std::string_view bytes, std::int32_t id) { return edam::decodeListNotebooksReply(bytes, id); },
        std::move(success), std::move(failure));
}

void EvernoteNoteStore::listTags(std::function<void(std::vector<edam::Tag>)> success, Failure failure) {
    call<std::vector<edam::Tag>>([](const std::string& token, std::int32_t id) { return edam::encodeListTagsCall(token, id); },
                                 [](std::string_view bytes, std::int32_t id) { return edam::decodeListTagsReply(bytes, id); },
                                 std::move(success), std::move(failure));
}

void EvernoteNoteStore::createNote(const edam::Note& note, std::function<void(edam::Note)> success, Failure failure) {
    // The note is captured by value, so the caller's object need not outlive this call.
    call<edam::Note>([note](const std::string& token, std::int32_t id) { return edam::encodeCreateNoteCall(token, note, id); },
                     [](std::string_view bytes, std::int32_t id) { return edam::decodeCreateNoteReply(bytes, id); },
                     std::move(success), std::move(failure));
}

// MARK: - Session

std::shared_ptr<EvernoteSession> EvernoteSession::sharedSession() {
    // A function-local static is made once even when connectors are first made on several threads.
    static const std::shared_ptr<EvernoteSession> shared = std::make_shared<EvernoteSession>();
    return shared;
}

void EvernoteSession::setUp(std::string baseURL, oauth1::Consumer consumer) {
    std::lock_guard lock(mutex_);
    while (!baseURL.empty() && baseURL.back() == '/') baseURL.pop_back();
    baseURL_ = std::move(baseURL);
    consumer_ = std::move(consumer);
}

std::string EvernoteSession::baseURL() const {
    std::lock_guard lock(mutex_);
    return baseURL_;
}

bool EvernoteSession::isAcceptableServiceURL(const std::string& text) {
    const auto url = NSURL::URLWithString(text);
    // A URL must parse and have a host. https is accepted for any host, http only toward a
    // loopback host, and any other scheme is refused.
    if (!url || url->host().empty()) return false;
    if (url->scheme() == "https") return true;
    return url->scheme() == "http" && isEvernoteLoopbackHost(url->host());
}

std::optional<EvernoteCredentials> EvernoteSession::credentials(NSError* error) const {
    auto keychain = KeychainStore::defaultStore();
    NSError readError;
    auto token = keychain->passwordForService(kKeychainService, kTokenAccount, &readError);
    std::optional<std::string> noteStore;
    // The note-store address is read only when a token was found, and both must be non-empty to
    // count as signed in.
    if (token) noteStore = keychain->passwordForService(kKeychainService, kNoteStoreAccount, &readError);
    if (token && noteStore && !token->empty() && !noteStore->empty()) return EvernoteCredentials{*token, *noteStore};
    if (error) {
        // A real read error names its cause, while a missing item or no error at all reads as not
        // signed in; both cases use INVALID_AUTH.
        if (readError.code() != 0 && readError.code() != errSecItemNotFound)
            *error = edamError(edam::INVALID_AUTH, "The note service's sign-in could not be read: " + readError.localizedDescription());
        else
            *error = edamError(edam::INVALID_AUTH, "Not signed in to the note service.");
    }
    return std::nullopt;
}

// Passing nullptr skips building an error.
bool EvernoteSession::isAuthenticated() const { return credentials(nullptr).has_value(); }

bool EvernoteSession::logout() {
    auto keychain = KeychainStore::defaultStore();
    bool removed = true;
    // Both accounts are tried even if the first fails. An item that is already missing counts as
    // removed, so logging out twice still returns true.
    for (const char* account : {kTokenAccount, kNoteStoreAccount}) {
        NSError error;
        if (!keychain->deletePasswordForService(kKeychainService, account, &error) && error.code() != errSecItemNotFound) {
            FVLogError("Error while logging out from Evernote: {}", error.localizedDescription());
            removed = false;
        }
    }
    return removed;
}

std::shared_ptr<EvernoteNoteStore> EvernoteSession::noteStore() {
    std::weak_ptr<EvernoteSession> weak = shared_from_this();
    // The store holds the session weakly; once the session is gone, it gets no credentials and no
    // error is filled in.
    return std::make_shared<EvernoteNoteStore>([weak](NSError* error) -> std::optional<EvernoteCredentials> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        return self->credentials(error);
    });
}

void EvernoteSession::requestTemporaryCredentials(
    std::function<void(std::optional<NSURL>, std::optional<NSError>)> completion) {
    std::string base;
    oauth1::Consumer consumer;
    {
        // The settings are copied under the lock, so the request is built from one snapshot; the
        // shared client is made on first use.
        std::lock_guard lock(mutex_);
        base = baseURL_;
        consumer = consumer_;
        if (!client_) client_ = std::make_shared<URLClient>();
    }
    // A setting the sign-in lacks is told as the settings' own error, which the settings screen names.
    auto fail = [completion](NSError settingError) {
        dispatch_async(dispatch_get_main_queue(), [completion, settingError] { completion(std::nullopt, settingError); });
    };
    NSError refusal;
    // The base address must pass both the settings check and the scheme check. The settings' own
    // refusal is reported when its code is non-zero, otherwise the missing-setting error.
    if (!serviceBaseURL(kEvernoteBaseURLSetting, &refusal) || !isAcceptableServiceURL(base))
        return fail(refusal.code() ? refusal : serviceSettingMissingError(kEvernoteBaseURLSetting));
    if (consumer.key.empty()) return fail(serviceSettingMissingError(kEvernoteConsumerKeySetting));
    if (consumer.secret.empty()) return fail(serviceSettingMissingError(kEvernoteConsumerSecretSetting));
    const std::string endpoint = base + "/oauth";
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string query = oauth1::signedQuery("GET", endpoint, {{"oauth_callback", kCallbackURL}}, consumer, "", "",
                                                  oauth1::makeNonce(), now);
    URLClientRequest request(NSURLRequest(*NSURL::URLWithString(endpoint + "?" + query)));
    // The token answer is capped at 64 KiB.
    request.maximumBytes = 64 * 1024;
    URLClientHandlers handlers;
    handlers.completion = [self = shared_from_this(), base, completion](const URLClientResult& result) {
        if (auto error = noteServiceTransportError(result)) return completion(std::nullopt, *error);
        const auto answer = oauth1::parseFormEncoded(std::string(result.data.begin(), result.data.end()));
        const auto token = answer.find("oauth_token");
        // Without a non-empty oauth_token, the sign-in stops here and nothing is stored.
        if (token == answer.end() || token->second.empty())
            return completion(std::nullopt, edamError(0, "The note service did not grant a sign-in."));
        {
            std::lock_guard lock(self->mutex_);
            // The temporary token and its secret are kept for completeWithCallbackURL, with a
            // missing secret stored as empty; a second request replaces one that is pending.
            self->temporaryToken_ = token->second;
            auto secret = answer.find("oauth_token_secret");
            self->temporaryTokenSecret_ = secret == answer.end() ? "" : secret->second;
        }
        completion(NSURL::URLWithString(base + "/OAuth.action?oauth_token=" + oauth1::percentEncode(token->second)),
                   std::nullopt);
    };
    client_->start(std::move(request), std::move(handlers));
}

void EvernoteSession::completeWithCallbackURL(const NSURL& callback, std::function<void(std::optional<NSError>)> completion) {
    // A callback without a query parses as empty and fails the checks below.
    const auto values = oauth1::parseFormEncoded(callback.query().value_or(""));
    std::string base, token, tokenSecret;
    oauth1::Consumer consumer;
    {
        std::lock_guard lock(mutex_);
        base = baseURL_;
        consumer = consumer_;
        token = temporaryToken_;
        tokenSecret = temporaryTokenSecret_;
        // The pending token is taken and cleared under the lock, so each temporary token serves
        // only one callback, and a repeated callback finds it empty.
        temporaryToken_.clear();
        temporaryTokenSecret_.clear();
    }
    auto fail = [completion](std::string text) {
        dispatch_async(dispatch_get_main_queue(), [completion, text] { completion(edamError(0, text)); });
    };
    const auto verifier = values.find("oauth_verifier");
    const auto answeredToken = values.find("oauth_token");
    // The callback's token must equal the pending one. A non-empty pending token also means
    // requestTemporaryCredentials ran, so client_ exists when it is used below.
    if (token.empty() || answeredToken == values.end() || answeredToken->second != token)
        return fail("The sign-in answer does not belong to this sign-in.");
    // An absent or empty verifier ends the sign-in as declined.
    if (verifier == values.end() || verifier->second.empty()) return fail("The sign-in was declined.");
    const std::string endpoint = base + "/oauth";
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // This exchange is signed with both the consumer secret and the temporary token secret.
    const std::string query = oauth1::signedQuery("GET", endpoint, {{"oauth_verifier", verifier->second}}, consumer, token,
                                                  tokenSecret, oauth1::makeNonce(), now);
    URLClientRequest request(NSURLRequest(*NSURL::URLWithString(endpoint + "?" + query)));
    request.maximumBytes = 64 * 1024;
    URLClientHandlers handlers;
    handlers.completion = [self = shared_from_this(), completion](const URLClientResult& result) {
        if (auto error = noteServiceTransportError(result)) return completion(*error);
        const auto answer = oauth1::parseFormEncoded(std::string(result.data.begin(), result.data.end()));
        const auto accessToken = answer.find("oauth_token");
        const auto noteStore = answer.find("edam_noteStoreUrl");
        // The answer needs a non-empty access token and a note-store key; the address itself is
        // checked next.
        if (accessToken == answer.end() || accessToken->second.empty() || noteStore == answer.end())
            return completion(edamError(0, "The note service's sign-in answer is incomplete."));
        // The note-store address gets the same scheme rule as the base address, and is checked
        // before anything is saved.
        if (!isAcceptableServiceURL(noteStore->second))
            return completion(edamError(0, "The note service gave a note-store address that is not https."));
        auto keychain = KeychainStore::defaultStore();
        NSError error;
        // The token is saved first, then the address. If either save fails, logout removes
        // whatever was written, so no half sign-in stays behind.
        if (!keychain->setPasswordForService(accessToken->second, kKeychainService, kTokenAccount, &error) ||
            !keychain->setPasswordForService(noteStore->second, kKeychainService, kNoteStoreAccount, &error)) {
            FVLogError("Error while saving the Evernote sign-in to the keychain: {}", error.localizedDescription());
            self->logout();
            return completion(edamError(0, "The sign-in could not be stored: " + error.localizedDescription()));
        }
        completion(std::nullopt);
    };
    client_->start(std::move(request), std::move(handlers));
}

void EvernoteSession::authenticateWithViewController(const std::shared_ptr<UIViewController>& controller,
                                                     std::function<void(std::optional<NSError>)> completion) {
    // The completion sits in a shared slot that finish empties before calling it, so it runs at
    // most once, whichever path ends the sign-in.
    auto once = std::make_shared<std::function<void(std::optional<NSError>)>>(std::move(completion));
    auto finish = [once](std::optional<NSError> error) {
        if (!*once) return;
        auto call = std::move(*once);
        *once = nullptr;
        call(std::move(error));
    };
    // The presenting controller is held weakly. If it is gone, or has no navigation controller
    // when the page is ready, the sign-in ends with an error.
    std::weak_ptr<UIViewController> presenter = controller;
    requestTemporaryCredentials([self = shared_from_this(), presenter, finish](std::optional<NSURL> page,
                                                                                std::optional<NSError> error) {
        auto controller = presenter.lock();
        auto navigation = controller ? controller->navigationController() : nullptr;
        if (error || !page || !navigation) {
            finish(error ? error : std::optional<NSError>(edamError(0, "The sign-in could not be shown.")));
            return;
        }
        std::weak_ptr<UINavigationController> weakNavigation = navigation;
        // The sign-in screen watches for kCallbackURL. Its handler first pops the screen, then
        // either finishes with the screen's error or completes the exchange with the caught
        // address.
        auto screen = std::make_shared<SignInViewController>(
            *page, std::vector<std::string>{kCallbackURL},
            [self, finish, weakNavigation](std::optional<NSURL> caught, std::optional<NSError> error) {
                if (auto navigation = weakNavigation.lock()) navigation->popViewControllerAnimated(true);
                if (!caught) return finish(error);
                self->completeWithCallbackURL(*caught, finish);
            });
        navigation->pushViewControllerAnimated(screen, true);
    });
}
