#include "raw_file.h"

#include "jni_input.h"
#include "resource_budget.h"

namespace tavimero {

bool RawFile::open(JNIEnv* env, jbyteArray file) {
    auto bytes = takeByteArray(env, file);
    if (!bytes) return false;
    bytes_ = std::move(*bytes);  // a move keeps the storage where it is
    processor_ = std::make_unique<LibRaw>(0);
    processor_->imgdata.rawparams.max_raw_memory_mb = rawMemoryLimitMb;
    return processor_->open_buffer(bytes_.data.get(), bytes_.size) == LIBRAW_SUCCESS;
}

}  // namespace tavimero
