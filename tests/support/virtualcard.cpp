// Virtual card for vpcd: written with the PC/SC tests.
