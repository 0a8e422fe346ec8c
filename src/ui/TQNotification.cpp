/*
 * Wraps this request, as a shared pointer, in the user info of an FVNotificationName post on the
 * default centre, with no sender.
 */
#include "ui/TQNotification.h"

#include "Foundation/NSNotificationCenter.h"

void TQNotification::post() {
    NSNotification::UserInfo userInfo;
    userInfo[std::string(FVNotificationKey)] = shared_from_this();
    NSNotificationCenter::defaultCenter().postNotificationNameObjectUserInfo(std::string(FVNotificationName), nullptr,
                                                                             std::move(userInfo));
}
