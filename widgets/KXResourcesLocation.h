#pragma once
// Where the installed image bundle is, found from the library file that
// holds this code: a shared library of its own, so that a host linking the
// installed package finds the images under whatever prefix it was installed
// with, wherever the host's own program lies. Both answers are computed once
// and are safe from any thread.

extern "C" {
// The folder the library was loaded from ("" when the loader cannot tell).
const char* KXResourcesLibraryFolder(void);
// The installed folder that holds KXPlayerImage.bundle: share/kxplayer
// beside the library's lib folder; "" when that holds no bundle.
const char* KXInstalledResourcesPath(void);
}
