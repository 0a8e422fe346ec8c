#pragma once
// What the Microsoft account connectors ask of their account client: an initialisation that
// restores the stored sign-in, the interactive sign-in, sign-out, the current token set, a GET of a
// REST path and a file upload, every answer reaching the caller on the main queue with the user
// state it gave. Delegates are held weakly: an answer for a connector that has gone reaches no one.
//
// LiveClient::make builds the account client of the deployment (LiveConnectClient); tests put a
// scripted one in its place with setFactoryForTesting.

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Foundation/NSError.h"

class UIViewController;

enum class LiveConnectSessionStatus { Unknown, Connected, NotConnected };

struct LiveConnectSession {
    std::string accessToken;
};

class LiveAuthDelegate {
public:
    virtual ~LiveAuthDelegate() = default;
    virtual void authCompleted(LiveConnectSessionStatus status, const std::optional<LiveConnectSession>& session,
                               const std::any& userState) = 0;
    virtual void authFailed(const NSError& error, const std::any& userState) = 0;
};

struct LiveOperation {
    std::string path;
    nlohmann::json result;  // the answer's JSON (null when it had none)
    std::any userState;
};

class LiveOperationDelegate {
public:
    virtual ~LiveOperationDelegate() = default;
    virtual void liveOperationSucceeded(const LiveOperation& operation) = 0;
    virtual void liveOperationFailed(const NSError& error, const LiveOperation& operation) = 0;
    // Bytes sent so far and the total (0 while it is not known).
    virtual void liveUploadProgressed(long long sent, long long total, const LiveOperation& operation) { (void)sent, (void)total, (void)operation; }
};

struct LiveClientConfiguration {
    std::string clientId;
    std::vector<std::string> scopes;
    // The plug-in whose sign-in this is: each keeps its own token set (their scopes differ).
    std::string plugin;
};

class LiveClient {
public:
    // The error domain of the client's own failures (a missing setting, an answer that is no JSON).
    static constexpr const char* kErrorDomain = "LiveConnectClient";
    // The failure of a request with no token set to send (signed out, a refused refresh, a stored
    // sign-in that cannot be read): "Microsoft Live" code 1, the connectors' authentication error.
    // Such a request is never sent.
    static NSError notSignedInError();

    virtual ~LiveClient() = default;

    using Factory = std::function<std::shared_ptr<LiveClient>(const LiveClientConfiguration&, std::weak_ptr<LiveAuthDelegate>,
                                                              std::any userState)>;
    // A client whose initialisation has started: it reports through the delegate's authCompleted
    // (connected or not) or authFailed, with `userState`, on the main queue.
    static std::shared_ptr<LiveClient> make(const LiveClientConfiguration& configuration, std::weak_ptr<LiveAuthDelegate> delegate,
                                            std::any userState);
    static void setFactoryForTesting(Factory factory);
    // Forgets the plug-in's stored sign-in, with no client made and nothing restored; the refresh
    // or sign-in any client of the plug-in has under way stores nothing when its answer comes.
    static bool signOut(const LiveClientConfiguration& configuration);

    // The current token set; none before the initialisation has restored one, after sign-out, or
    // after a refused refresh.
    virtual std::optional<LiveConnectSession> session() const = 0;
    virtual void login(const std::shared_ptr<UIViewController>& controller, std::weak_ptr<LiveAuthDelegate> delegate) = 0;
    virtual void logout() = 0;
    // GET /v5.0/<path>.
    virtual void get(const std::string& path, std::weak_ptr<LiveOperationDelegate> delegate, std::any userState) = 0;
    // PUT /v5.0/<folder>/files/<name>?overwrite=choosenewname, the body streamed from `file`.
    virtual void upload(const std::string& folder, const std::string& name, const std::filesystem::path& file,
                        std::weak_ptr<LiveOperationDelegate> delegate, std::any userState) = 0;
};
