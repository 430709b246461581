# Files compiled on their own in a unity build (QVS_UNITY), for a clash
# cmake/unity_clash.cmake cannot express; the reason stands beside each.
set(QVS_UNITY_ALONE
)
