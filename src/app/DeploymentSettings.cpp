/*
 * Turns a missing setting into an empty string.
 */
#include "app/DeploymentSettings.h"

#include "store/Settings.h"

std::string DeploymentSettings::valueForKey(std::string_view key) {
    return Settings::sharedSettings().stringForKey(key).value_or("");
}
