/*
 * Serializes an export job's four optional string options into a dictionary, adding one member per
 * option that holds a value.
 */
#include "export/ExportOptions.h"

Value::Dictionary ExportOptions::JSON() const {
    Value::Dictionary json;
    if (destinationID_) json.emplace("destinationID", Value(*destinationID_));
    if (plugin_) json.emplace("plugin", Value(*plugin_));
    if (tags_) json.emplace("tags", Value(*tags_));
    if (title_) json.emplace("title", Value(*title_));
    return json;
}
