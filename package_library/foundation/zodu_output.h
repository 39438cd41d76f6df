// The output module: messages (message_t), their construction and delivery (log), and the sink (output).
#pragma once

#include "package_library/foundation/output_log.h"
#include "package_library/foundation/output_message.h"
#include "package_library/foundation/output_sink.h"
