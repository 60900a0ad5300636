// An archive needs one object file; this is it for header-only folders.
