# The modules Tolvane imports when it loads (its host modules among them).
hiddenimports = ["Ostrel", "time", "datetime", "os", "Percentages", "pyautogui", "json",
                 "Live_Graph"]
