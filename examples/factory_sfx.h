// Effects and explosion kinds that the factory uses.
#define SFX_SMOKE  (256 | 2)
#define SFX_NANO   (1024 + 0)
#define SHATTER    1
#define FALL       2
#define SMOKE      16
