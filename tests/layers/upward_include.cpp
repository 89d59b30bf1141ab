// Must not build: drive discovery is a layer above the command set.
#include "app/drives/drive_profiles.h"
