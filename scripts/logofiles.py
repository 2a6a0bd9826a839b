"""Writing the logo generators' files, for make-logos.py and make-integrator-art.py."""

import os


def write_if_changed(path, data):
    """Writes data to path, leaving an unchanged file alone so that the
    firmware build sees no new input; a half-written file never takes the
    name."""
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except FileNotFoundError:
        pass
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)
