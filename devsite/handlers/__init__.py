"""Endpoints of the emulator, one module per group of site scripts; every module here is
loaded at start and registers its routes (see routes.py and devsite/README.md)."""
