# The modules the installer imports when it loads and patches the form.
hiddenimports = ["os", "sys", "tempfile", "stat", "time"]
