// The body of the application layer's task.
#pragma once

#include "kestro_dravik/applayer/tasks.hpp"

namespace kestro_dravik::applayer {

// Streams the images that the service offers and the project lacks into the image service. One that
// fails is logged and removed again, and after the others have been tried that is an ApplayerError.
void load_missing_images(const ImageLoad& task, const kestro_client::Session& session);

}  // namespace kestro_dravik::applayer
