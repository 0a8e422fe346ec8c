#pragma once
// The note service's shared connection: where the service is, the application's consumer key and
// secret, the user's authentication token and note-store address (both in the keychain, so the
// sign-in outlives every connector instance), the OAuth 1.0a sign-in, and the note store's calls.
//
// Errors: the service's EDAM codes in EDAMErrorDomain; a request that never got an answer
// (no connection, time-out) is EvernoteTransportErrorCode; an answer we cannot read (HTTP error
// status, truncated, oversized or malformed message) is code 0 with a description saying so.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSError.h"
#include "Foundation/NSURL.h"
#include "plugins/evernote/EDAMTypes.h"
#include "plugins/evernote/OAuth1.h"

class URLClient;
class UIViewController;

inline constexpr std::string_view EDAMErrorDomain = "EDAMErrorDomain";
inline constexpr long EvernoteTransportErrorCode = -3000;

struct EvernoteCredentials {
    std::string authenticationToken;
    std::string noteStoreURL;
};

class EvernoteNoteStore : public std::enable_shared_from_this<EvernoteNoteStore> {
public:
    using Failure = std::function<void(const NSError&)>;
    // The largest answer read; a bigger one fails without being kept.
    static constexpr std::size_t kMaximumAnswerBytes = 8 * 1024 * 1024;

    // Asks `credentials` at every call, so that a new sign-in is used at once.
    explicit EvernoteNoteStore(std::function<std::optional<EvernoteCredentials>(NSError*)> credentials);

    void listNotebooks(std::function<void(std::vector<edam::Notebook>)> success, Failure failure);
    void listTags(std::function<void(std::vector<edam::Tag>)> success, Failure failure);
    void createNote(const edam::Note& note, std::function<void(edam::Note)> success, Failure failure);

private:
    template <typename T>
    void call(std::function<std::string(const std::string& token, std::int32_t sequenceId)> encode,
              std::function<edam::Reply<T>(std::string_view, std::int32_t)> decode, std::function<void(T)> success,
              Failure failure);

    std::function<std::optional<EvernoteCredentials>(NSError*)> credentials_;
    std::shared_ptr<URLClient> client_;
    std::int32_t sequenceId_ = 0;
};

class EvernoteSession : public std::enable_shared_from_this<EvernoteSession> {
public:
    static constexpr const char* kKeychainService = "Evernote";
    static constexpr const char* kTokenAccount = "authenticationToken";
    static constexpr const char* kNoteStoreAccount = "noteStoreUrl";
    // Where the sign-in page sends the browser back; caught by the sign-in screen, never fetched.
    static constexpr const char* kCallbackURL = "folivo-evernote://oauth-callback";

    // The one connection of the process; safe to reach from any thread.
    static std::shared_ptr<EvernoteSession> sharedSession();

    // Each connector sets the connection up when it is made, possibly off the main thread.
    void setUp(std::string baseURL, oauth1::Consumer consumer);
    std::string baseURL() const;

    bool isAuthenticated() const;
    std::optional<EvernoteCredentials> credentials(NSError* error) const;
    // Removes the stored sign-in; false when the keychain refused (logged).
    bool logout();
    std::shared_ptr<EvernoteNoteStore> noteStore();

    // The sign-in: temporary credentials, the service's page in a sign-in screen pushed on the
    // controller's navigation controller, then the token exchange. The completion runs once, on
    // the main queue: no error when signed in.
    void authenticateWithViewController(const std::shared_ptr<UIViewController>& controller,
                                        std::function<void(std::optional<NSError>)> completion);

    // The steps, reachable on their own for the console and tests.
    // The authorisation page's address once temporary credentials were granted.
    void requestTemporaryCredentials(std::function<void(std::optional<NSURL> pageURL, std::optional<NSError>)> completion);
    // Handles the caught callback: the verifier exchanged for the token, both items stored.
    void completeWithCallbackURL(const NSURL& callback, std::function<void(std::optional<NSError>)> completion);

    // An address the connection may send the token to: https, or http to this machine only.
    static bool isAcceptableServiceURL(const std::string& url);

private:
    mutable std::mutex mutex_;
    std::string baseURL_;
    oauth1::Consumer consumer_;
    std::string temporaryToken_;
    std::string temporaryTokenSecret_;
    std::shared_ptr<URLClient> client_;
};
