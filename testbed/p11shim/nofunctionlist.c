/* A shared object that is not a PKCS#11 module: it has no C_GetFunctionList.
 * The library must refuse it and unload it. */
__attribute__((visibility("default"))) int vaki_not_a_pkcs11_module(void)
{
    return 0;
}
