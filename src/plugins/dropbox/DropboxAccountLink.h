#pragma once
// The Dropbox client library's shared account link, as far as opening URLs needs it: the sign-in
// callback is handed to it, and it tells whether an account is linked. The connector installs the
// shared link when it is made; until then there is none.

#include <memory>

#include "Foundation/NSURL.h"

class DropboxAccountLink {
public:
    virtual ~DropboxAccountLink() = default;

    static std::shared_ptr<DropboxAccountLink> sharedLink();
    static void setSharedLink(std::shared_ptr<DropboxAccountLink> link);

    // True when the URL is this link's sign-in callback and it consumed it (completing or failing
    // the sign-in).
    virtual bool handleOpenURL(const NSURL&) { return false; }
    virtual bool isLinked() const { return false; }
};
