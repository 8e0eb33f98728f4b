"""How long the end-to-end tests wait. Nothing sleeps for a fixed time to
synchronise: a test waits for a line or a condition within these bounds."""

WAIT = 10.0  # generous bound for anything the program should do promptly
GRACE = 1.0  # how long a "nothing more happens" check watches
