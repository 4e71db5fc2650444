# The folders of the portable core under src/: every subsystem but the
# platform layer. The Linux build, the DOS build and the 16-bit check all
# take the list from here.
set(TOMELARK_CORE_DIRS document screen ui search viewer print app resident)
