// SoftHSM2 token fixture: written with the PKCS#11 tests.
