# Makevars for a sanitized build of the package (R_MAKEVARS_USER).
CXX17FLAGS += -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
LDFLAGS += -fsanitize=address,undefined
