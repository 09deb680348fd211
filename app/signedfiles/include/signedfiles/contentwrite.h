// The document of a verified layer written out as a stream, on any thread:
// a detached signature's document copied, an embedded one taken out of its
// envelope. Nothing here touches a widget.
#pragma once

#include "signedfiles/layers.h"

enum class ContentWrite { Written, Failed, Cancelled };

// Writes `layer`'s document to the open descriptor `output`, telling
// `progress` the bytes done of the total after each block; a false answer
// stops it with Cancelled, the output then holding a part only.
ContentWrite writeContent(const VerifiedLayer& layer, int output,
                          const kv::sign::VerifyProgress& progress);
