#pragma once
// The Microsoft account client: the OAuth 2 sign-in in the web sign-in screen, the token set kept
// in the secret store (one per plug-in, under the service "Microsoft Live") through one sign-in
// session per plug-in that all its clients share, its refresh when the client starts, and the Live
// Connect REST calls the connectors make. Addresses and the client id
// come from the deployment settings; every answer reaches its delegate on the main queue.

#include <memory>

#include "plugins/live/LiveClient.h"

class OAuth2Session;
class URLClient;

class LiveConnectClient : public LiveClient, public std::enable_shared_from_this<LiveConnectClient> {
public:
    // Under the sign-in base address (MicrosoftSignInBaseURL), as the service names them.
    static constexpr const char* kAuthorizePath = "/oauth20_authorize.srf";
    static constexpr const char* kTokenPath = "/oauth20_token.srf";
    static constexpr const char* kRedirectPath = "/oauth20_desktop.srf";
    static constexpr const char* kKeychainService = "Microsoft Live";
    static constexpr std::size_t kMaximumAnswerBytes = 4 * 1024 * 1024;

    static std::shared_ptr<LiveClient> create(const LiveClientConfiguration& configuration, std::weak_ptr<LiveAuthDelegate> delegate,
                                              std::any userState);
    ~LiveConnectClient() override;
    // Forgets the plug-in's stored sign-in without restoring it first, and ends every refresh or
    // sign-in under way for it (their answers are dropped); false when it could not be removed.
    static bool signOut(const LiveClientConfiguration& configuration);

    // The token set of the plug-in's sign-in once this client has restored or made it.
    std::optional<LiveConnectSession> session() const override;
    void login(const std::shared_ptr<UIViewController>& controller, std::weak_ptr<LiveAuthDelegate> delegate) override;
    void logout() override;
    void get(const std::string& path, std::weak_ptr<LiveOperationDelegate> delegate, std::any userState) override;
    void upload(const std::string& folder, const std::string& name, const std::filesystem::path& file,
                std::weak_ptr<LiveOperationDelegate> delegate, std::any userState) override;

    // The error of a failed REST answer: the service's "message" (and its code) when its JSON has
    // them, else the transport's error.
    static NSError errorFromAnswer(long status, const std::vector<std::uint8_t>& body, const std::optional<NSError>& transport);

private:
    explicit LiveConnectClient(LiveClientConfiguration configuration);
    void initialize(std::weak_ptr<LiveAuthDelegate> delegate, std::any userState);
    void request(std::string method, const std::string& url, std::optional<std::filesystem::path> body,
                 std::weak_ptr<LiveOperationDelegate> delegate, LiveOperation operation);
    std::optional<std::string> restURL(const std::string& path, NSError* error) const;

    LiveClientConfiguration configuration_;
    std::shared_ptr<URLClient> http_;
    std::shared_ptr<OAuth2Session> oauth_;
    std::optional<NSError> configurationError_;
    std::optional<LiveConnectSession> session_;
    std::shared_ptr<UIViewController> signIn_;
    std::string redirectURI_;
};
