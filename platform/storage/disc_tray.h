// Internal to platform/: the disc image in the emulated tray. The tray holds the file named by
// --cdrom, or cdrom.iso in the console folder, which wins over the cdrom/ folder as a card image
// wins over a card folder. The image is opened when first used and opened again when the file was
// replaced (another disc put in); a file that is not there is an open tray. Its files are served
// read-only through the file service as cdfs: and cdrom0:.
#pragma once

#include <memory>
#include <string>

#include "platform/devices.h"
#include "platform/discimage/disc_image.h"

struct CardBackend;

// The disc image the tray uses, or an empty text when the tray is the cdrom/ folder.
std::string findDiscImagePath();
// Whether a device's paths are served from a disc image now (cdfs: and cdrom0: with an image chosen).
bool isDiscImageDevice(DeviceId device);
// The image in the tray as the file is now; null when the file is not there (the tray is open) or
// cannot be opened. Handles opened on an image keep it while the tray gets another.
std::shared_ptr<const DiscImage> findTrayImage();
// Counts the images put in the tray: another number means another disc.
u64 findTrayImageSerial();
// Why the image cannot be read whole, for the user; empty for a folder disc or a sound image.
std::string findDiscImageProblem();
// The file service's backend for the disc's files (its port arguments are not used).
const CardBackend& findDiscImageBackend();
// Forgets the open image and the open files (the console was opened again).
void resetDiscImages();
