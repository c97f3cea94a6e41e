# Found by binp import's lookup of the package beside the program; the stand-in
# interpreter never runs it.
