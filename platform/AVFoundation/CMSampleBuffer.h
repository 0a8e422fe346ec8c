#pragma once
// One delivered sample: here always a still photo's encoded bytes with the codec they are in.

#include <memory>
#include <string>

#include "Foundation/NSData.h"

class CMSampleBuffer {
public:
    CMSampleBuffer(std::string codec, NSData data) : codec_(std::move(codec)), data_(std::move(data)) {}

    const std::string& codec() const { return codec_; }
    const NSData& data() const { return data_; }

private:
    std::string codec_;
    NSData data_;
};
using CMSampleBufferRef = std::shared_ptr<const CMSampleBuffer>;
