"""Runs the add-on tests inside Blender: installs the packaged add-on, then unittest.

blender -b --factory-startup --python-exit-code 1 --python run_tests.py -- ORVEND ADDON.zip
"""

import os
import sys
import unittest

import addon_utils
import bpy

orvend, package = sys.argv[sys.argv.index("--") + 1:][:2]
os.environ["ORVEND"] = os.path.abspath(orvend)
bpy.ops.preferences.addon_install(filepath=os.path.abspath(package), overwrite=True)
addon_utils.enable("orvend_export", default_set=True)
preferences = bpy.context.preferences.addons["orvend_export"].preferences
preferences.orvend_path = os.path.abspath(orvend)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
suite = unittest.defaultTestLoader.discover(os.path.dirname(os.path.abspath(__file__)),
                                            pattern="test_*.py")
result = unittest.TextTestRunner(verbosity=2).run(suite)
if not result.wasSuccessful():
    raise SystemExit("the add-on tests failed")
